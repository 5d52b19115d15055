/*
 * Binds one widget to one key of a KeyValueBindable model in both directions. The KeyValueBinder
 * base holds the model, key and optional transformers: refresh reads the key and hands it to a
 * subclass's show with the control's signals blocked, and userChanged writes the control's value
 * back, then refreshes. Each subclass connects its control's user signal to userChanged and calls
 * refresh once when built. The m_pushing flag together with the signal blocker stops values from
 * looping between model and control. The bind functions only construct the matching subclass.
 */
#include "interface/KeyValueBinding.h"

#include "interface/ColorWell.h"
#include "platform/NumberField.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QSignalBlocker>
#include <QSpinBox>

namespace KeyValueBinders {
// Declared ahead because CheckBoxBinder calls it before its definition below.
bool isMultipleValues(const QVariant &value);
}

KeyValueBinder::KeyValueBinder(QWidget *control, KeyValueBindable *model, const QString &key,
                               ValueTransformer toControl, ValueTransformer toModel)
    : QObject(control), m_model(model), m_key(key), m_toControl(std::move(toControl)),
      m_toModel(std::move(toModel)), m_control(control)
{
    // Without a model the binder stays inert: refresh and userChanged also return at once, and
    // because m_model is a QPointer, the same happens once the model is destroyed.
    if (!model)
        return;
    // With the binder as the context object, the connection ends when the binder is deleted along
    // with its control.
    connect(model, &KeyValueBindable::valueChanged, this, [this](const QString &changed) {
        // While this binder sets the key the model's own announcements are
        // its echo; the binder shows the result once the set is over.
        if (changed == m_key && !m_pushing)
            refresh();
    });
}

void KeyValueBinder::refresh()
{
    if (!m_model)
        return;
    const QVariant value = m_model->valueForKey(m_key);
    // Blocked signals keep show's setValue or setCurrentIndex from coming back as a user change.
    const QSignalBlocker blocker(m_control);
    show(m_toControl ? m_toControl(value) : value);
}

void KeyValueBinder::userChanged(const QVariant &controlValue)
{
    if (!m_model || m_pushing)
        return;
    // The flag drops both the model's valueChanged echo and any reentrant user change during the
    // set. The refresh afterwards shows what the model actually kept, which can differ from what
    // was sent, for example after a mixed check box is clicked.
    m_pushing = true;
    m_model->setValueForKey(m_toModel ? m_toModel(controlValue) : controlValue, m_key);
    m_pushing = false;
    refresh();
}

namespace {

class CheckBoxBinder : public KeyValueBinder
{
public:
    CheckBoxBinder(QCheckBox *box, KeyValueBindable *model, const QString &key)
        : KeyValueBinder(box, model, key), m_box(box)
    {
        connect(box, &QCheckBox::clicked, this, [this](bool checked) {
            // A click out of the mixed state sends the mixed value: the
            // model decides what every selected object becomes.
            userChanged(m_wasMixed ? -1 : int(checked));
        });
        refresh();
    }

protected:
    void show(const QVariant &value) override
    {
        const int state = value.toInt();
        // For example, -1 or the marker gives a tristate box shown partially checked, 0 gives
        // unchecked, and any other int gives checked. Tristate is switched off again for plain
        // values, so user clicks then toggle between two states only.
        m_wasMixed = state == -1 || KeyValueBinders::isMultipleValues(value);
        m_box->setTristate(m_wasMixed);
        m_box->setCheckState(m_wasMixed ? Qt::PartiallyChecked
                             : state    ? Qt::Checked
                                        : Qt::Unchecked);
    }

private:
    QCheckBox *m_box;
    bool m_wasMixed = false;
};

class SpinBoxBinder : public KeyValueBinder
{
public:
    SpinBoxBinder(QSpinBox *box, KeyValueBindable *model, const QString &key)
        : KeyValueBinder(box, model, key), m_box(box)
    {
        // valueChanged fires on every step, so each change is written to the model at once.
        connect(box, &QSpinBox::valueChanged, this, [this](int v) { userChanged(v); });
        refresh();
    }

protected:
    void show(const QVariant &value) override { m_box->setValue(value.toInt()); }

private:
    QSpinBox *m_box;
};

class NumberFieldBinder : public KeyValueBinder
{
public:
    NumberFieldBinder(NumberField *field, KeyValueBindable *model, const QString &key)
        : KeyValueBinder(field, model, key), m_field(field)
    {
        // The double is narrowed to float, so the model receives a float-typed QVariant.
        connect(field, &QDoubleSpinBox::valueChanged, this,
                [this](double v) { userChanged(float(v)); });
        refresh();
    }

protected:
    void show(const QVariant &value) override { m_field->showValue(value.toDouble()); }

private:
    NumberField *m_field;
};

class SliderBinder : public KeyValueBinder
{
public:
    SliderBinder(QAbstractSlider *slider, KeyValueBindable *model, const QString &key,
                 ValueTransformer toControl, ValueTransformer toModel)
        : KeyValueBinder(slider, model, key, std::move(toControl), std::move(toModel)),
          m_slider(slider)
    {
        // The transformers map between the model's value and the slider's whole numbers; without
        // them the model's value is read with toInt.
        connect(slider, &QAbstractSlider::valueChanged, this, [this](int v) { userChanged(v); });
        refresh();
    }

protected:
    void show(const QVariant &value) override { m_slider->setValue(value.toInt()); }

private:
    QAbstractSlider *m_slider;
};

class ColorWellBinder : public KeyValueBinder
{
public:
    ColorWellBinder(ColorWell *well, KeyValueBindable *model, const QString &key)
        : KeyValueBinder(well, model, key), m_well(well)
    {
        connect(well, &ColorWell::colorChosen, this,
                [this](const Color &c) { userChanged(QVariant::fromValue(c)); });
        refresh();
    }

protected:
    void show(const QVariant &value) override
    {
        // Only a value whose type is exactly Color is shown; the marker or an invalid value clears
        // the well.
        m_well->setColor(value.metaType() == QMetaType::fromType<Color>()
                             ? std::optional<Color>(value.value<Color>())
                             : std::nullopt);
    }

private:
    ColorWell *m_well;
};

class FontBinder : public KeyValueBinder
{
public:
    FontBinder(QFontComboBox *box, KeyValueBindable *model, const QString &key,
               ValueTransformer toControl, ValueTransformer toModel)
        : KeyValueBinder(box, model, key, std::move(toControl), std::move(toModel)), m_box(box)
    {
        connect(box, &QFontComboBox::currentFontChanged, this,
                [this](const QFont &f) { userChanged(f); });
        refresh();
    }

protected:
    void show(const QVariant &value) override
    {
        // An invalid value or one that cannot convert to QFont deselects the box through index -1.
        if (value.canConvert<QFont>() && value.isValid())
            m_box->setCurrentFont(value.value<QFont>());
        else
            m_box->setCurrentIndex(-1);
    }

private:
    QFontComboBox *m_box;
};

class PopUpBinder : public KeyValueBinder
{
public:
    PopUpBinder(QComboBox *box, KeyValueBindable *model, const QString &key)
        : KeyValueBinder(box, model, key), m_box(box)
    {
        // activated fires only for the user's choice, and the item's data, not its index, is what
        // goes to the model.
        connect(box, &QComboBox::activated, this,
                [this](int index) { userChanged(m_box->itemData(index)); });
        refresh();
    }

protected:
    // findData returns -1 for a value no item carries, so mixed or unknown values show no item.
    void show(const QVariant &value) override { m_box->setCurrentIndex(m_box->findData(value)); }

private:
    QComboBox *m_box;
};

class EnabledBinder : public KeyValueBinder
{
public:
    EnabledBinder(QWidget *control, KeyValueBindable *model, const QString &key,
                  ValueTransformer transformer)
        : KeyValueBinder(control, model, key, std::move(transformer))
    {
        refresh();
    }

protected:
    void show(const QVariant &value) override { m_control->setEnabled(value.toBool()); }
};

} // namespace

namespace KeyValueBinders {

QVariant multipleValuesMarker()
{
    // The marker is recognised by its metatype alone; every instance compares equal.
    return QVariant::fromValue(MultipleValuesMarker{});
}

bool isMultipleValues(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<MultipleValuesMarker>();
}

KeyValueBinder *bindCheckBox(QCheckBox *box, KeyValueBindable *model, const QString &key)
{
    // The binder's parent is the control, so the returned pointer needs no deleting by the caller.
    return new CheckBoxBinder(box, model, key);
}

KeyValueBinder *bindSpinBox(QSpinBox *box, KeyValueBindable *model, const QString &key)
{
    return new SpinBoxBinder(box, model, key);
}

KeyValueBinder *bindSpinBox(NumberField *field, KeyValueBindable *model, const QString &key)
{
    return new NumberFieldBinder(field, model, key);
}

KeyValueBinder *bindSlider(QAbstractSlider *slider, KeyValueBindable *model, const QString &key,
                           ValueTransformer toControl, ValueTransformer toModel)
{
    return new SliderBinder(slider, model, key, std::move(toControl), std::move(toModel));
}

KeyValueBinder *bindColorWell(ColorWell *well, KeyValueBindable *model, const QString &key)
{
    return new ColorWellBinder(well, model, key);
}

KeyValueBinder *bindFont(QFontComboBox *box, KeyValueBindable *model, const QString &key,
                         ValueTransformer toControl, ValueTransformer toModel)
{
    return new FontBinder(box, model, key, std::move(toControl), std::move(toModel));
}

KeyValueBinder *bindPopUp(QComboBox *box, KeyValueBindable *model, const QString &key)
{
    return new PopUpBinder(box, model, key);
}

KeyValueBinder *bindEnabled(QWidget *control, KeyValueBindable *model, const QString &key,
                            ValueTransformer transformer)
{
    return new EnabledBinder(control, model, key, std::move(transformer));
}

} // namespace KeyValueBinders
