/*
 * Sets up numeric spin boxes from a measurement range or from another spin box, and builds the
 * unit text for a range.
 */
#include "view/protocol/DoubleSpinBoxSetup.h"

#include <QDoubleSpinBox>
#include <QString>

QDoubleSpinBox* setDoubleSpinBoxRange(QDoubleSpinBox* spinBox, RangedMeasurement_t range, int mode)
{
    if (spinBox == nullptr) {
        return nullptr;
    }
    switch (mode) {
    case SpinBoxRangeFull:
        spinBox->setRange(range.min, range.max);
        break;
    case SpinBoxRangePositive:
        spinBox->setRange(0.0, range.max);
        break;
    case SpinBoxRangeSymmetric: {
        // For a range of -100 to 300 the span is 400, so the field accepts any difference of two
        // values, -400 to 400.
        const double span = range.max - range.min;
        spinBox->setRange(-span, span);
        break;
    }
    default:
        break;
    }
    spinBox->setDecimals(range.decimals());
    spinBox->setSingleStep(range.step);
    return spinBox;
}

void copyDoubleSpinBoxSetup(const QDoubleSpinBox* source, QDoubleSpinBox* target)
{
    if (source == nullptr || target == nullptr) {
        return;
    }
    target->setRange(source->minimum(), source->maximum());
    target->setDecimals(source->decimals());
    target->setSingleStep(source->singleStep());
    // Set last, because setValue clamps to the range in force: 250 sent to a new spin box would
    // stop at its default maximum, 99.99.
    target->setValue(source->value());
}

QString rangeUnitText(const RangedMeasurement_t& range)
{
    QString prefix;
    // An index outside the table leaves the unit without a prefix.
    if (range.prefix >= 0 && range.prefix < UnitPrefixesNum) {
        prefix = QString::fromStdString(UnitPrefixes[range.prefix]);
    }
    return prefix + QString::fromStdString(range.unit);
}
