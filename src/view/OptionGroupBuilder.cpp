/*
 * Turns option lists and value ranges into titled groups of widgets. The add methods create a
 * group under the stored parent, put it into the stored layout and return its widgets for the
 * caller to use, while Qt's parent-child tree owns them. The static helpers supply button texts,
 * unit texts and decimal counts and use no builder state.
 */
#include "view/OptionGroupBuilder.h"

#include <QBoxLayout>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

OptionGroupBuilder::OptionGroupBuilder(QWidget* parent, QLayout* layout)
    : parent_(parent)
    , layout_(layout)
{ }

OptionGroupBuilder::RadioGroup OptionGroupBuilder::addRadioGroup(
    const QString& title, const QStringList& texts) const
{
    RadioGroup built;
    // Leaving here guarantees at least one button below, which buttons.front() relies on.
    if (texts.isEmpty()) {
        return built;
    }
    built.group = new QGroupBox(title, parent_);
    auto* groupLayout = new QVBoxLayout(built.group);
    groupLayout->setContentsMargins(2, 2, 2, 2);
    groupLayout->setSpacing(2);
    layout_->addWidget(built.group);
    // Buttons that share a parent exclude one another.
    for (const QString& text : texts) {
        auto* button = new QRadioButton(text, built.group);
        groupLayout->addWidget(button);
        built.buttons.push_back(button);
    }
    // The caller has not seen the buttons yet, so none of its handlers hears of this first choice.
    built.buttons.front()->setChecked(true);
    built.group->setEnabled(built.buttons.size() != 1);
    return built;
}

OptionGroupBuilder::CustomValueGroup OptionGroupBuilder::addCustomValueGroup(
    const CustomDoubleValue& value) const
{
    CustomValueGroup built;
    built.group = new QGroupBox(QString::fromStdString(value.name), parent_);
    auto* groupLayout = new QHBoxLayout(built.group);
    groupLayout->setContentsMargins(2, 2, 2, 2);
    groupLayout->setSpacing(2);
    layout_->addWidget(built.group);

    const RangedMeasurement_t& range = value.range;
    // Equal limits count as valid; the box then holds that single value.
    built.valid = std::isfinite(range.min) && std::isfinite(range.max) && range.min <= range.max;
    built.spinBox = new QDoubleSpinBox(built.group);
    // Decimals are set first because the box rounds its range and value to the decimals in force:
    // with the default of 2, a minimum of 0.001 would become 0.
    built.spinBox->setDecimals(decimalsForStep(range.step));
    if (built.valid) {
        built.spinBox->setRange(range.min, range.max);
        built.spinBox->setValue(value.defaultValue);
    } else {
        // No value can be chosen: the box shows the default (0 when that is
        // not a number either) and stays disabled.
        const double shown = std::isfinite(value.defaultValue) ? value.defaultValue : 0.0;
        built.spinBox->setRange(shown, shown);
        built.spinBox->setValue(shown);
        built.group->setEnabled(false);
    }
    groupLayout->addWidget(built.spinBox);
    groupLayout->addWidget(new QLabel(unitText(range.prefix, range.unit), built.group));
    return built;
}

QStringList OptionGroupBuilder::niceLabels(const std::vector<Measurement_t>& values)
{
    QStringList labels;
    for (const Measurement_t& value : values) {
        labels << QString::fromStdString(value.niceLabel());
    }
    return labels;
}

QStringList OptionGroupBuilder::maximumLabels(const std::vector<RangedMeasurement_t>& ranges)
{
    QStringList labels;
    for (const RangedMeasurement_t& range : ranges) {
        labels << QString::fromStdString(range.getMax().niceLabel());
    }
    return labels;
}

QStringList OptionGroupBuilder::texts(const std::vector<std::string>& texts)
{
    QStringList labels;
    for (const std::string& text : texts) {
        labels << QString::fromStdString(text);
    }
    return labels;
}

int OptionGroupBuilder::decimalsForStep(double step)
{
    for (int decimals = 0; decimals < 3; ++decimals) {
        const double scaled = step * std::pow(10.0, decimals);
        // A step of 0.25 fails at 0.25 (below 1) and at 2.5 (0.5 from a whole number) and passes
        // at 25, giving 2. Without the lower bound, 0.01 would pass at once for being close to 0.
        if (scaled >= 1.0 && std::fabs(scaled - std::round(scaled)) <= 0.05) {
            return decimals;
        }
    }
    // A step of 0.001 ends here, and so does one that is zero, negative or NaN.
    return 3;
}

QString OptionGroupBuilder::unitText(int32_t prefix, const std::string& unit)
{
    // The prefix indexes UnitPrefixes, so both ends are checked; an index outside the table leaves
    // the bare unit.
    const QString symbol = prefix >= 0 && prefix < UnitPrefixesNum
        ? QString::fromStdString(UnitPrefixes[prefix])
        : QString();
    return symbol + QString::fromStdString(unit);
}
