#pragma once

#include <QDoubleSpinBox>
#include <optional>

// A field for a number with a fixed count of places after the separator, as
// the user's locale writes it. A number is taken once typed (Return, Tab,
// leaving the field; the arrows and the wheel step at once), so that typing
// "12" is never taken as 1 first; more places than the field keeps may be
// typed, and the number is rounded to its places: 12.75 is 12.8 in a field
// of one place. A value shown while the user types into the field waits
// until the typing ends: what is typed is never rewritten under the caret.
class NumberField : public QDoubleSpinBox
{
    Q_OBJECT

public:
    NumberField(double minimum, double maximum, int decimals, QWidget *parent = nullptr);

    // Shows `value` now, or once the user has finished typing. Never sent
    // on as the user's change.
    void showValue(double value);
    // Whether the field holds typing it has not taken yet.
    bool isBeingTyped() const { return m_typing; }

    QValidator::State validate(QString &text, int &pos) const override;
    double valueFromText(const QString &text) const override;

private:
    // The text without the places past the field's own (nor the separator,
    // for a field of whole numbers), and the first digit left out, if any.
    struct Kept
    {
        QString text;
        int firstDropped = -1;
    };
    Kept keptPlaces(const QString &text) const;
    void typingEnded();

    bool m_typing = false;
    std::optional<double> m_held;
};
