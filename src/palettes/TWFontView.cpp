/*
 * A widget that shows a sample line for the font and color held in a string-attributes dictionary,
 * and writes edits back to a bound model. m_stringAttributes is the single source. bind connects
 * to the model's valueChanged and reloads the attributes from it. changeFont and setFontColor copy
 * the dictionary, change one entry, reinstall it and push it through updateBinding. One
 * QFontDialog serves every view and delivers its changes to whichever view last called chooseFont.
 */
#include "palettes/TWFontView.h"

#include "interface/KeyValueBinding.h"
#include "interface/OwnedWindow.h"
#include "platform/CFormat.h"
#include "support/AttributedString.h"
#include "support/FontRegistry.h"

#include <QFontDialog>
#include <QPainter>
#include <cstdlib>
#include <optional>

namespace {

// The font panel is shared; its choices go to the view that opened it last.
QPointer<TWFontView> &fontPanelTarget()
{
    // A QPointer, so a destroyed view reads as null and the panel's changes are then dropped.
    static QPointer<TWFontView> target;
    return target;
}

QFontDialog *fontPanel()
{
    static QPointer<QFontDialog> panel;
    // Created on first use and created again if the dialog has been destroyed.
    if (!panel) {
        panel = new QFontDialog;
        // With no buttons, every choice takes effect at once through currentFontChanged.
        panel->setOption(QFontDialog::NoButtons);
        ownByProgram(panel);
        QObject::connect(panel, &QFontDialog::currentFontChanged, [](const QFont &font) {
            if (TWFontView *view = fontPanelTarget())
                view->changeFont(font);
        });
    }
    return panel;
}

bool isPlainFace(const QString &style)
{
    static const QStringList plain{QStringLiteral("Regular"), QStringLiteral("Roman"),
                                   QStringLiteral("Book"),    QStringLiteral("Normal"),
                                   QStringLiteral("Plain"),   QStringLiteral("Medium")};
    // An empty style, or any of these names in any case, is treated as plain. For example, family
    // Helvetica with style Regular shows as "Helvetica", and with style Bold as "Helvetica Bold".
    return style.isEmpty() || plain.contains(style, Qt::CaseInsensitive);
}

} // namespace

TWFontView::TWFontView(QWidget *parent) : QWidget(parent) {}

void TWFontView::setStringAttributes(const OrderedDictionary &attributes)
{
    m_stringAttributes = attributes;
    emit fontColorChanged(fontColor());
    update();
}

Font TWFontView::font() const
{
    const QVariant value = m_stringAttributes.value(NSFontAttributeName);
    // A missing or unconvertible value gives a default-constructed Font, which sampleText and
    // sampleFont treat as no font.
    return value.canConvert<Font>() ? value.value<Font>() : Font();
}

Color TWFontView::fontColor() const
{
    const QVariant value = m_stringAttributes.value(NSForegroundColorAttributeName);
    // Only a value whose type is exactly Color counts; anything else shows as black.
    if (value.metaType() == QMetaType::fromType<Color>())
        return value.value<Color>();
    return Color::blackColor();
}

void TWFontView::setFontColor(const Color &color)
{
    // The edit goes through setStringAttributes, so fontColorChanged is emitted and the view
    // repaints.
    OrderedDictionary attributes = m_stringAttributes;
    attributes.setValue(NSForegroundColorAttributeName, QVariant::fromValue(color));
    setStringAttributes(attributes);
    updateBinding();
}

QString TWFontView::displayName(const Font &font)
{
    // A font the registry does not know shows under its raw font name.
    if (const FontRegistry::Face *face = FontRegistry::shared().face(font.fontName())) {
        if (isPlainFace(face->style))
            return face->family;
        return face->family + QLatin1Char(' ') + face->style;
    }
    return font.fontName();
}

QString TWFontView::sampleText() const
{
    const Font f = font();
    if (f.isNull())
        return QString();
    // The point size is printed with no decimals, for example "Helvetica Bold (12pt)".
    return QStringLiteral("%1 (%2pt)").arg(displayName(f), CFormat::format("%0.0f", f.pointSize()));
}

QFont TWFontView::sampleFont() const
{
    const Font f = font();
    // The sample is always drawn at SampleSize, whatever the font's real size. With no font,
    // Helvetica is used.
    return FontRegistry::shared().qfont(f.isNull() ? Font(QStringLiteral("Helvetica"), SampleSize)
                                                   : f.withSize(SampleSize));
}

Font TWFontView::fontFromQFont(const QFont &qfont)
{
    const FontRegistry &registry = FontRegistry::shared();
    const QStringList members = registry.availableMembersOfFontFamily(qfont.family());
    // Any weight of DemiBold or heavier counts as bold.
    const bool bold = qfont.weight() >= QFont::DemiBold;
    const bool italic = qfont.italic();
    // Fonts with no positive point size, such as fonts sized in pixels, fall back to 12 points.
    const double size = qfont.pointSizeF() > 0 ? qfont.pointSizeF() : 12.0;
    // The face with the traits, of normal width before condensed or expanded ones.
    std::optional<QString> best;
    int bestWidth = 0;
    for (const QString &name : members) {
        const FontRegistry::Traits traits = registry.traits(name);
        if (bool(traits & FontRegistry::BoldTrait) != bold ||
            bool(traits & FontRegistry::ItalicTrait) != italic)
            continue;
        const FontRegistry::Face *face = registry.face(name);
        // The width penalty is the distance from 100. A face of width 100 scores 0 and beats one
        // of width 75, which scores 25. A face the registry lacks scores 0.
        const int width = face ? std::abs(face->width - 100) : 0;
        // The strict comparison keeps the first face found when two faces tie.
        if (!best || width < bestWidth) {
            best = name;
            bestWidth = width;
        }
    }
    if (best)
        return Font(*best, size);
    // With no face matching both traits, the first member of the family is used. With no members
    // at all, the family name itself becomes the font name.
    if (!members.isEmpty())
        return Font(members.first(), size);
    return Font(qfont.family(), size);
}

void TWFontView::bind(KeyValueBindable *model, const QString &key)
{
    // Drops every connection from the previous model, so a rebound view no longer reacts to the
    // old model.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    m_key = key;
    const auto refresh = [this] {
        const std::optional<OrderedDictionary> attributes =
            m_model ? OrderedDictionary::fromVariant(m_model->valueForKey(m_key)) : std::nullopt;
        setStringAttributes(attributes ? *attributes : OrderedDictionary());
    };
    if (model)
        connect(model, &KeyValueBindable::valueChanged, this, [this, refresh](const QString &k) {
            // A change to the "style" key also reloads the attributes, besides changes to the
            // bound key.
            if (k == m_key || k == u"style")
                refresh();
        });
    // Loads the model's current value at once instead of waiting for its next change.
    refresh();
}

void TWFontView::updateBinding()
{
    // Without a model, edits stay in the view only.
    if (m_model)
        m_model->setValueForKey(QVariant::fromValue(m_stringAttributes), m_key);
}

void TWFontView::chooseFont()
{
    // The target is set before the panel is created or updated, so the panel's next change reaches
    // this view.
    fontPanelTarget() = this;
    QFontDialog *panel = fontPanel();
    {
        // The blocker stops setCurrentFont from firing currentFontChanged. Otherwise the font
        // converted back by fontFromQFont would be written into the model merely because the panel
        // was opened.
        const QSignalBlocker quiet(panel);
        panel->setCurrentFont(FontRegistry::shared().qfont(font()));
    }
    panel->show();
    panel->raise();
    setFocus();
}

void TWFontView::changeFont(const QFont &qfont)
{
    OrderedDictionary attributes = m_stringAttributes;
    attributes.setValue(NSFontAttributeName, QVariant::fromValue(fontFromQFont(qfont)));
    setStringAttributes(attributes);
    updateBinding();
}

void TWFontView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(sampleFont());
    painter.setPen(fontColor().toQColor());
    // A null font gives empty text, so nothing is drawn.
    painter.drawText(rect(), Qt::AlignCenter, sampleText());
}
