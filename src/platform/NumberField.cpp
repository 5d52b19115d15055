/*
 * Builds a spin box that takes a typed number only when editing finishes, holds any value the
 * program shows while the user is typing, and rounds typed places beyond its own half away from
 * zero. A textEdited signal marks typing, and editingFinished ends it and shows the held value.
 * validate() and valueFromText() both pass the text through keptPlaces(), so extra places neither
 * make the base class refuse the input nor get cut off unrounded.
 */
#include "platform/NumberField.h"

#include <QLineEdit>
#include <QSignalBlocker>

#include <cmath>
#include <utility>

NumberField::NumberField(double minimum, double maximum, int decimals, QWidget *parent)
    : QDoubleSpinBox(parent)
{
    setDecimals(decimals);
    setRange(minimum, maximum);
    // With tracking off, valueChanged comes only once editing finishes, not at each keystroke.
    setKeyboardTracking(false);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { m_typing = true; });
    connect(this, &QAbstractSpinBox::editingFinished, this, &NumberField::typingEnded);
}

void NumberField::showValue(double value)
{
    if (m_typing) {
        m_held = value;
        return;
    }
    m_held.reset();
    // Blocked so that a value set by the program emits no valueChanged and is not taken for the
    // user's change.
    const QSignalBlocker quiet(this);
    setValue(value);
}

void NumberField::typingEnded()
{
    m_typing = false;
    // m_typing is already false, so showValue() shows the held value at once instead of holding it
    // again.
    if (const std::optional<double> held = std::exchange(m_held, std::nullopt))
        showValue(*held);
}

NumberField::Kept NumberField::keptPlaces(const QString &text) const
{
    const QString point = locale().decimalPoint();
    // The search starts past the prefix, so a separator inside the prefix is not taken for the
    // number's.
    const qsizetype at = text.indexOf(point, prefix().size());
    if (at < 0)
        return {text};
    const qsizetype first = at + point.size();
    qsizetype end = first;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    if (end - first <= decimals())
        return {text};
    // With one place, "12.75" gives at 2, first 3 and end 5: it keeps "12.7" and drops a 5. With
    // none, "12.5" keeps "12" (the separator goes too).
    const qsizetype keep = decimals() > 0 ? first + decimals() : at;
    return {text.left(keep) + text.mid(end), text.at(first + decimals()).digitValue()};
}

QValidator::State NumberField::validate(QString &text, int &pos) const
{
    Kept kept = keptPlaces(text);
    if (kept.firstDropped < 0)
        return QDoubleSpinBox::validate(text, pos);
    // The places past the field's own are rounded once the number is taken.
    int keptPos = std::min(pos, int(kept.text.size()));
    return QDoubleSpinBox::validate(kept.text, keptPos);
}

double NumberField::valueFromText(const QString &text) const
{
    const Kept kept = keptPlaces(text);
    double value = QDoubleSpinBox::valueFromText(kept.text);
    // Halves round away from zero, as written in decimals.
    if (kept.firstDropped >= 5) {
        // With one place, "-0.04" is kept as "-0.0", which parses as 0, so the sign is read from
        // the typed text.
        const bool negative =
            value < 0 || (value == 0 && text.contains(locale().negativeSign()));
        value += (negative ? -1 : 1) * std::pow(10.0, -decimals());
    }
    // Writing and re-reading at the field's places removes the binary noise left by adding the
    // step.
    return QString::number(value, 'f', decimals()).toDouble();
}
