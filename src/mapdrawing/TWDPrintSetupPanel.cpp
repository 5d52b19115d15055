/*
 * Builds the Deluxe print sheet and keeps its controls in step with the controller's copy of the
 * print setup. Each helper makes one control for a setup key, records it in m_controls and stores
 * a reloader in m_reloaders that shows the copy's value. It also reads the key once so the
 * controller notes it, and connects the control's edits to setValueForKey(). The controller's
 * valueChanged() runs reload(), which sets m_reloading while a reloader runs so the control's own
 * change signal does not write the value back. The settings sit in two columns inside a vertical
 * scroll area, with Print and Cancel below.
 */
#include "mapdrawing/TWDPrintSetupPanel.h"

#include "mapdrawing/TWDPrintController.h"
#include "mapdrawing/TWPageSetupDialog.h"
#include "mapdrawing/TWPrintPageBorder.h"
#include "mapdrawing/TWPrintSetup.h"
#include "platform/Alerts.h"
#include "platform/RegularFile.h"
#include "platform/NumberField.h"
#include "support/Color.h"
#include "support/Font.h"
#include "support/Image.h"
#include "support/TWImageLoader.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

using namespace TWPrintSetup;

namespace {
// The controller's own read-only page counts, shown as labels.
const QString PagesWide = QStringLiteral("pagesWide");
const QString PagesHigh = QStringLiteral("pagesHigh");

// Asks for the room to show the settings whole, and scrolls them up and
// down where the screen has less; never sideways, where a column would be
// cut.
class SettingsScroll : public QScrollArea
{
public:
    // No frame and a resizable widget, so the settings fill the width and grow only a vertical
    // bar.
    explicit SettingsScroll(QWidget *settings)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidget(settings);
    }
    // The bar's width is added so that a bar appearing does not squeeze the columns: settings 500
    // wide with a 15-pixel bar ask for 515.
    QSize sizeHint() const override { return widget()->sizeHint() + QSize(barWidth(), 0); }
    QSize minimumSizeHint() const override
    {
        // The width of the settings and the bar, but the scroll area's own height, so the sheet
        // can be shorter than the settings.
        return QSize(widget()->minimumSizeHint().width() + barWidth(),
                     QScrollArea::minimumSizeHint().height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The settings' room changes as they are laid out in the sheet's style.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int barWidth() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }
};
} // namespace

TWDPrintSetupPanel::TWDPrintSetupPanel(TWDPrintController *controller, QWidget *window)
    : QDialog(window), m_controller(controller)
{
    setWindowTitle(tr("Print"));
    // Modal to its window when it has one, else to the whole program.
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    // Page and border settings on the left, header and footer on the right;
    // Print and Cancel below them stay in sight on a small screen.
    auto *settings = new QWidget;
    auto *columns = new QHBoxLayout(settings);
    columns->setContentsMargins(0, 0, 0, 0);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);

    auto *pages = new QGroupBox(tr("Pages"));
    auto *pagesForm = new QFormLayout(pages);
    auto *wide = new QLabel;
    auto *high = new QLabel;
    // Labels only: the controller ignores writes to these keys, so no edit is connected.
    m_controls.insert(PagesWide, wide);
    m_controls.insert(PagesHigh, high);
    m_reloaders.insert(PagesWide,
                       [this, wide] { wide->setText(QString::number(m_controller->pagesWide())); });
    m_reloaders.insert(PagesHigh,
                       [this, high] { high->setText(QString::number(m_controller->pagesHigh())); });
    pagesForm->addRow(tr("Pages wide:"), wide);
    pagesForm->addRow(tr("Pages high:"), high);
    pagesForm->addRow(check(ScaleToFitSinglePage, tr("Fit the map on one page")));
    // Opens the page setup, whose paper settings go through the controller key by key.
    auto *pageSetup = new QPushButton(tr("Paper…"));
    connect(pageSetup, &QPushButton::clicked, this, &TWDPrintSetupPanel::runPageSetup);
    pagesForm->addRow(pageSetup);
    left->addWidget(pages);

    auto *margins = new QGroupBox(tr("Margins"));
    auto *marginsForm = new QFormLayout(margins);
    marginsForm->addRow(check(ManualMargins, tr("Set the margins by hand")));
    // Margins go up to 1000 and are enabled only when they are manual; see reload().
    marginsForm->addRow(tr("Left:"), number(LeftMargin, 1000));
    marginsForm->addRow(tr("Right:"), number(RightMargin, 1000));
    marginsForm->addRow(tr("Top:"), number(TopMargin, 1000));
    marginsForm->addRow(tr("Bottom:"), number(BottomMargin, 1000));
    left->addWidget(margins);

    auto *border = new QGroupBox(tr("Border"));
    auto *borderForm = new QFormLayout(border);
    auto *frameRow = new QHBoxLayout;
    frameRow->addWidget(check(PrintFrame, tr("Frame")));
    // Frame width goes up to 100.
    frameRow->addWidget(number(FrameWidth, 100));
    auto *color = new QPushButton(tr("Colour…"));
    // The colour button has no reloader; the colour is read only when the dialog opens.
    m_controls.insert(FrameColor, color);
    connect(color, &QPushButton::clicked, this, &TWDPrintSetupPanel::chooseFrameColor);
    frameRow->addWidget(color);
    borderForm->addRow(frameRow);
    borderForm->addRow(check(PrintCropMarks, tr("Crop marks")));
    borderForm->addRow(check(PrintBackground, tr("Print the background")));
    left->addWidget(border);
    left->addStretch();

    // Header first, then footer, each with its own text, field menu, picture and alignment.
    for (const bool header : {true, false}) {
        auto *box = new QGroupBox(header ? tr("Header") : tr("Footer"));
        auto *form = new QFormLayout(box);
        QPlainTextEdit *text = textView(header ? HeaderAttributedString : FooterAttributedString);
        (header ? m_headerText : m_footerText) = text;
        QComboBox *fields = fieldMenu(text);
        (header ? m_headerFields : m_footerFields) = fields;
        form->addRow(text);
        form->addRow(tr("Field:"), fields);
        form->addRow(tr("Picture:"), pictureButtons(header ? HeaderImage : FooterImage));
        form->addRow(check(header ? ResizeHeaderImageToTextSize : ResizeFooterImageToTextSize,
                           tr("Scale the picture to the text")));
        form->addRow(tr("Picture alignment:"),
                     alignment(header ? HeaderImageAlignment : FooterImageAlignment));
        right->addWidget(box);
    }

    // Once the settings are all in, so that it asks for their room.
    layout->addWidget(new SettingsScroll(settings), 1);
    auto *buttons = new QDialogButtonBox;
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_print = buttons->addButton(tr("Print"), QDialogButtonBox::AcceptRole);
    m_print->setDefault(true);
    // Neither button is tied to accept() or reject(); the controller's print() and cancel() close
    // the sheet themselves.
    connect(m_cancel, &QPushButton::clicked, m_controller, &TWDPrintController::cancel);
    connect(m_print, &QPushButton::clicked, m_controller, &TWDPrintController::print);
    layout->addWidget(buttons);

    connect(m_controller, &TWDPrintController::valueChanged, this, &TWDPrintSetupPanel::reload);
    // Each reloader runs once so every control shows the copy. The copy was set before the sheet
    // existed, so the sheet missed its announcements.
    for (const QString &key : m_reloaders.keys())
        reload(key);
    // Whole where the screen has room; fitted to a smaller one as it shows.
    resize(sizeHint());
}

// Called by the controller's print() before it reads the copy.
void TWDPrintSetupPanel::commitEditing()
{
    // The text views write through as they change; a number being typed is
    // taken now.
    for (NumberField *field : findChildren<NumberField *>())
        field->interpretText();
}

void TWDPrintSetupPanel::reload(const QString &key)
{
    const auto it = m_reloaders.constFind(key);
    // Keys without a reloader, such as the frame colour, are ignored.
    if (it == m_reloaders.cend())
        return;
    // The old flag is restored rather than cleared, so a reload run inside another stays guarded.
    const bool was = m_reloading;
    m_reloading = true;
    (*it)();
    m_reloading = was;
    // After the manual-margins box is shown, the four margin fields are enabled only when margins
    // are manual, so automatic values cannot be typed over.
    if (key == ManualMargins)
        for (const QString &margin : {LeftMargin, RightMargin, TopMargin, BottomMargin})
            m_controls.value(margin)->setEnabled(
                boolValue(m_controller->printSetupDictionary(), ManualMargins));
}

QCheckBox *TWDPrintSetupPanel::check(const QString &key, const QString &title)
{
    auto *box = new QCheckBox(title);
    m_controls.insert(key, box);
    m_reloaders.insert(key, [this, box, key] {
        box->setChecked(boolValue(m_controller->printSetupDictionary(), key));
    });
    // The value is discarded; the read only lets the controller note the key, so later dictionary
    // swaps announce it.
    m_controller->valueForKey(key);
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        // Skipped while reloading; otherwise showing a value would store it again and recompute
        // the margins.
        if (!m_reloading)
            m_controller->setValueForKey(on, key);
    });
    return box;
}

NumberField *TWDPrintSetupPanel::number(const QString &key, double maximum)
{
    auto *spin = new NumberField(0, maximum, 1);
    m_controls.insert(key, spin);
    m_reloaders.insert(key, [this, spin, key] {
        spin->showValue(floatValue(m_controller->printSetupDictionary(), key));
    });
    m_controller->valueForKey(key);
    // Each change the field reports is written at once, unless it comes from a reload.
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, key](double v) {
        if (!m_reloading)
            m_controller->setValueForKey(v, key);
    });
    return spin;
}

QComboBox *TWDPrintSetupPanel::alignment(const QString &key)
{
    auto *menu = new QComboBox;
    menu->addItems({tr("Left"), tr("Centre"), tr("Right")});
    m_controls.insert(key, menu);
    m_reloaders.insert(key, [this, menu, key] {
        const int v = intValue(m_controller->printSetupDictionary(), key);
        // Only 1 and 2 show as such; 0 and any other stored value show as the first item, Left.
        menu->setCurrentIndex(v == 1 || v == 2 ? v : 0);
    });
    m_controller->valueForKey(key);
    connect(menu, &QComboBox::currentIndexChanged, this, [this, key](int index) {
        // The menu's index is stored as the value: 0 Left, 1 Centre, 2 Right.
        if (!m_reloading)
            m_controller->setValueForKey(index, key);
    });
    return menu;
}

AttributedString TWDPrintSetupPanel::editedText(const AttributedString &old, const QString &text)
{
    // Only the retyped middle changes, so the styling around it stays.
    const QString &was = old.string();
    // Counts the characters that match from the start, then from the end. "abc" retyped as "aXc"
    // gives a prefix of 1 and a suffix of 1, so only "b" is replaced by "X".
    qsizetype prefix = 0;
    while (prefix < was.size() && prefix < text.size() && was[prefix] == text[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The bounds keep the suffix clear of the prefix: "Page 1" changed to "Page 12" gives a prefix
    // of 6 and a suffix of 0, an insertion of "2" at 6.
    while (suffix < was.size() - prefix && suffix < text.size() - prefix &&
           was[was.size() - 1 - suffix] == text[text.size() - 1 - suffix])
        ++suffix;
    AttributedString result = old;
    const QString inserted = text.mid(prefix, text.size() - prefix - suffix);
    // A new text has no styling to keep and gets Helvetica 12 throughout.
    if (old.isEmpty())
        return AttributedString(
            text,
            {{NSFontAttributeName, QVariant::fromValue(Font(QStringLiteral("Helvetica"), 12))}});
    // The range is the start and length of the retyped part in the old text.
    result.replaceCharactersInRange({prefix, was.size() - prefix - suffix}, inserted);
    return result;
}

QPlainTextEdit *TWDPrintSetupPanel::textView(const QString &key)
{
    auto *view = new QPlainTextEdit;
    // At most 60 pixels high.
    view->setMaximumHeight(60);
    m_controls.insert(key, view);
    m_reloaders.insert(key, [this, view, key] {
        const std::optional<AttributedString> text =
            attributedStringValue(m_controller->printSetupDictionary(), key);
        const QString plain = text ? text->string() : QString();
        // Only a different text is set, so a write made while typing, announced back here, leaves
        // the cursor where it was.
        if (view->toPlainText() != plain)
            view->setPlainText(plain);
    });
    m_controller->valueForKey(key);
    connect(view, &QPlainTextEdit::textChanged, this, [this, view, key] {
        if (m_reloading)
            return;
        const std::optional<AttributedString> old =
            attributedStringValue(m_controller->printSetupDictionary(), key);
        const QString text = view->toPlainText();
        // Emptying the view removes the key instead of storing an empty text.
        m_controller->setValueForKey(text.isEmpty() ? QVariant()
                                                    : QVariant::fromValue(editedText(
                                                          old.value_or(AttributedString()), text)),
                                     key);
    });
    return view;
}

QComboBox *TWDPrintSetupPanel::fieldMenu(QPlainTextEdit *target)
{
    auto *menu = new QComboBox;
    // A prompt sits at index 0 with tag 0; tags 1 to 15 follow in order, each named from the list
    // at tag - 1.
    menu->addItem(tr("Insert a field"), 0);
    const QStringList names{tr("File name"),   tr("Path"),        tr("Page"),  tr("Page count"),
                            tr("Title"),       tr("Day"),         tr("Month"), tr("Month, short"),
                            tr("Month, full"), tr("Year, short"), tr("Year"),  tr("Hour (12)"),
                            tr("Hour (24)"),   tr("Minute"),      tr("AM/PM")};
    for (int tag = 1; tag <= 15; ++tag)
        menu->addItem(names[tag - 1], tag);
    connect(menu, &QComboBox::activated, this, [menu, target](int index) {
        // Index 0 is the prompt and inserts nothing.
        if (index <= 0)
            return;
        TWDPrintController::insertFieldWithTag(menu->itemData(index).toInt(), target);
        // Goes back to the prompt so the same field can be picked again, and returns focus to the
        // text so typing can go on.
        menu->setCurrentIndex(0);
        target->setFocus();
    });
    return menu;
}

QWidget *TWDPrintSetupPanel::pictureButtons(const QString &key)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *name = new QLabel;
    auto *choose = new QPushButton(tr("Choose…"));
    auto *remove = new QPushButton(tr("Remove"));
    layout->addWidget(name, 1);
    layout->addWidget(choose);
    layout->addWidget(remove);
    m_controls.insert(key, row);
    m_reloaders.insert(key, [this, name, remove, key] {
        const std::optional<Image> picture =
            Image::initWithData(dataValue(m_controller->printSetupDictionary(), key));
        // The size is rounded to whole points; "None" shows when the data is absent or is not a
        // readable picture.
        name->setText(picture ? tr("%1 × %2 points")
                                    .arg(qRound(picture->size().width))
                                    .arg(qRound(picture->size().height))
                              : tr("None"));
        // Remove is available only when there is a picture.
        remove->setEnabled(picture.has_value());
    });
    m_controller->valueForKey(key);
    connect(choose, &QPushButton::clicked, this, [this, key] {
        Alerts::OpenPanelOptions options;
        options.title = tr("Choose a Picture");
        options.fileTypes = TWImageLoader::plainImageFileTypes();
        // Cancelling the panel changes nothing.
        const QStringList paths = Alerts::current().runOpenPanel(options);
        if (paths.isEmpty())
            return;
        QFile file;
        const QByteArray data =
            RegularFile::open(file, paths.first()) ? file.read(64 * 1024 * 1024) : QByteArray();
        if (!Image::initWithData(data)) {
            Alerts::current().runAlertPanel(
                tr("The picture could not be used."),
                tr("“%1” is not a picture this program can read.").arg(paths.first()), {tr("OK")});
            return;
        }
        // The file's bytes are stored as read.
        m_controller->setValueForKey(data, key);
    });
    connect(remove, &QPushButton::clicked, this,
            [this, key] { m_controller->setValueForKey(QVariant(), key); });
    return row;
}

void TWDPrintSetupPanel::chooseFrameColor()
{
    const Color current =
        colorValue(m_controller->printSetupDictionary(), FrameColor).value_or(Color::blackColor());
    auto *dialog = new QColorDialog(current.toQColor(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The alpha channel can be edited too.
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor &color) {
        // Only a chosen colour is written; closing the dialog any other way changes nothing.
        m_controller->setValueForKey(QVariant::fromValue(Color::fromQColor(color)), FrameColor);
    });
    dialog->open();
}

void TWDPrintSetupPanel::runPageSetup()
{
    // Starts from the copy's paper settings.
    auto *dialog = new TWPageSetupDialog(pageLayout(m_controller->printSetupDictionary()), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // A fresh dictionary, so only the keys the new layout sets are copied over.
        OrderedDictionary paper;
        setPageLayout(paper, dialog->pageLayout());
        // Each key goes through the controller, so margins and page counts follow every one.
        for (const auto &[key, value] : paper)
            m_controller->setValueForKey(value, key);
        // A layout without a paper name removes the old name rather than leave it beside the new
        // size.
        if (!paper.contains(PaperName))
            m_controller->setValueForKey(QVariant(), PaperName);
    });
    dialog->open();
}
