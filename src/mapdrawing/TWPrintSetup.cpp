/*
 * Reads a print setup dictionary leniently and converts its paper keys to and from a QPageLayout
 * in points. number() is the single path under the float, bool and int readers, so texts, numbers
 * and absent values are all handled the same way. The colour and attributed string readers accept
 * only a value stored as their own type. pageLayout() and setPageLayout() are a pair:
 * setPageLayout() writes the oriented paper size, orientation and imageable margins that
 * pageLayout() reads back, and names the paper only when Qt knows it. paperSize() and
 * imageableBounds() then express a layout in the print info's y-up terms.
 */
#include "mapdrawing/TWPrintSetup.h"

#include "platform/CFormat.h"

#include <QLocale>
#include <QPageSize>
#include <QWidget>
#include <cmath>

namespace TWPrintSetup {

double number(const OrderedDictionary &setup, const QString &key)
{
    const QVariant v = setup.value(key);
    double result = 0;
    // An absent key gives an invalid variant, which reads as 0. Texts are trimmed: "YES" or "true"
    // in any case read as 1, and any other text goes to CFormat::doubleValue.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        if (text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return 1;
        result = CFormat::doubleValue(text);
        break;
    }
    default: {
        bool ok = false;
        result = v.toDouble(&ok);
        if (!ok)
            return 0;
    }
    }
    // Infinity or NaN, from a text or from a stored number, reads as 0, so callers never get a
    // non-finite value.
    return std::isfinite(result) ? result : 0;
}

float floatValue(const OrderedDictionary &setup, const QString &key)
{
    const double v = number(setup, key);
    // Beyond a float's range is no length a page has.
    return std::abs(v) < 1.0e30 ? float(v) : 0.0f;
}

bool boolValue(const OrderedDictionary &setup, const QString &key)
{
    // True for any nonzero reading, including the texts "YES" and "true"; an absent or unreadable
    // value gives false.
    return number(setup, key) != 0;
}

int intValue(const OrderedDictionary &setup, const QString &key)
{
    // Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. Values past the int range are
    // clamped to its ends rather than overflowing the cast.
    const double v = std::trunc(number(setup, key));
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

std::optional<Color> colorValue(const OrderedDictionary &setup, const QString &key)
{
    const QVariant v = setup.value(key);
    // The metaType check decides: a variant that could only be converted to a Color, such as a
    // text, is refused.
    if (v.canConvert<Color>() && v.metaType() == QMetaType::fromType<Color>())
        return v.value<Color>();
    return std::nullopt;
}

std::optional<AttributedString> attributedStringValue(const OrderedDictionary &setup,
                                                      const QString &key)
{
    const QVariant v = setup.value(key);
    if (v.metaType() == QMetaType::fromType<AttributedString>())
        return v.value<AttributedString>();
    return std::nullopt;
}

QByteArray dataValue(const OrderedDictionary &setup, const QString &key)
{
    const QVariant v = setup.value(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

namespace {

QPageSize defaultPageSize()
{
    // The US customary system gives Letter; every other measurement system, including the UK
    // imperial one, gives A4.
    return QPageSize(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem
                         ? QPageSize::Letter
                         : QPageSize::A4);
}

// Keys as Qt writes them ("A4", "Letter") and as print systems name papers
// ("iso-a4", "na-letter").
std::optional<QPageSize> pageSizeNamed(const QString &name)
{
    QString key = name.trimmed();
    // Strips one print-system prefix, so "na-letter" becomes "letter" before the case-insensitive
    // match below.
    for (const char *prefix : {"iso-", "na-", "jis-"})
        if (key.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            key = key.mid(qsizetype(strlen(prefix)));
    if (key.isEmpty())
        return std::nullopt;
    // A linear search over all of Qt's ids that matches standard keys such as "A4" or "Letter".
    // Custom is skipped so that a paper named after it is not taken as a size.
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
        const auto pageId = QPageSize::PageSizeId(id);
        if (pageId != QPageSize::Custom &&
            QPageSize::key(pageId).compare(key, Qt::CaseInsensitive) == 0)
            return QPageSize(pageId);
    }
    return std::nullopt;
}

} // namespace

QPageLayout pageLayout(const OrderedDictionary &setup)
{
    QPageSize page = defaultPageSize();
    // Only an Orientation of 1 means landscape; 0, an absent key or any other number gives
    // portrait.
    QPageLayout::Orientation orientation =
        intValue(setup, Orientation) == 1 ? QPageLayout::Landscape : QPageLayout::Portrait;

    const QVariant sizeValue = setup.value(PaperSize);
    const Size oriented = sizeValue.isValid() ? Size::fromString(sizeValue.toString()) : Size();
    // A size under 1 point or from 100000 points up on either side is ignored, and the paper name
    // is tried instead.
    if (std::isfinite(oriented.width) && std::isfinite(oriented.height) && oriented.width >= 1 &&
        oriented.height >= 1 && oriented.width < 100000 && oriented.height < 100000) {
        // The size is given as oriented; the page size itself is upright.
        if (!setup.contains(Orientation))
            orientation =
                oriented.width > oriented.height ? QPageLayout::Landscape : QPageLayout::Portrait;
        const bool across = orientation == QPageLayout::Landscape;
        // A landscape {842, 595} gives the upright 595 by 842. In portrait the size is used as
        // given, even when it is wider than high.
        const float w = across ? std::min(oriented.width, oriented.height) : oriented.width;
        const float h = across ? std::max(oriented.width, oriented.height) : oriented.height;
        // ExactMatch yields a standard id only when the size equals one exactly; otherwise the
        // page stays custom rather than being rounded to a nearby size.
        page = QPageSize(QSizeF(w, h), QPageSize::Point, QString(), QPageSize::ExactMatch);
    } else if (const std::optional<QPageSize> named =
                   pageSizeNamed(setup.value(PaperName).toString())) {
        page = *named;
    }

    QPageLayout layout(page, orientation, QMarginsF(), QPageLayout::Point);
    // The full rect is already oriented, so its width is the width across the sheet as printed.
    const QRectF full = layout.fullRect(QPageLayout::Point);
    // Margins the sheet cannot hold are dropped rather than refused whole.
    auto margin = [&](const QString &key, qreal room) {
        const qreal v = floatValue(setup, key);
        return v > 0 && v < room ? v : 0.0;
    };
    const qreal left = margin(ImageableLeft, full.width());
    // Right and bottom get only the room that left and top leave. On a 612-point width, a left of
    // 400 leaves 212, so a right of 300 drops to 0. Zero or negative margins also read as 0.
    const qreal right = margin(ImageableRight, full.width() - left);
    const qreal top = margin(ImageableTop, full.height());
    const qreal bottom = margin(ImageableBottom, full.height() - top);
    layout.setMargins(QMarginsF(left, top, right, bottom));
    return layout;
}

void setPageLayout(OrderedDictionary &setup, const QPageLayout &layout)
{
    const QRectF full = layout.fullRect(QPageLayout::Point);
    const QMarginsF margins = layout.margins(QPageLayout::Point);
    // A custom size has no key to name it, so an older name is removed rather than left to
    // disagree with the size.
    if (layout.pageSize().id() != QPageSize::Custom)
        setup.setValue(PaperName, layout.pageSize().key());
    else
        setup.remove(PaperName);
    // fullRect is oriented, so the written size is oriented too; pageLayout() turns it upright
    // again.
    setup.setValue(PaperSize, Size(float(full.width()), float(full.height())).toString());
    setup.setValue(Orientation, layout.orientation() == QPageLayout::Landscape ? 1 : 0);
    setup.setValue(ImageableLeft, margins.left());
    setup.setValue(ImageableRight, margins.right());
    setup.setValue(ImageableTop, margins.top());
    setup.setValue(ImageableBottom, margins.bottom());
}

Size paperSize(const QPageLayout &layout)
{
    return Size::fromQt(layout.fullRect(QPageLayout::Point).size());
}

Rect imageableBounds(const QPageLayout &layout)
{
    const QRectF full = layout.fullRect(QPageLayout::Point);
    const QRectF paint = layout.paintRect(QPageLayout::Point);
    // From y-down sheet coordinates to the print info's y-up ones.
    return Rect(float(paint.x()), float(full.height() - paint.bottom()), float(paint.width()),
                float(paint.height()));
}

void bringSheetForward(QWidget *sheet)
{
    if (!sheet)
        return;
    // The owner is the top-level window of the sheet's parent. A sheet without a parent only
    // raises itself.
    if (QWidget *owner = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr) {
        if (owner->isMinimized())
            owner->showNormal();
        owner->raise();
        owner->activateWindow();
    }
    sheet->raise();
    sheet->activateWindow();
}

} // namespace TWPrintSetup
