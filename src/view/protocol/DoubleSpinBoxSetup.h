#ifndef TAVU_VIEW_PROTOCOL_DOUBLESPINBOXSETUP_H
#define TAVU_VIEW_PROTOCOL_DOUBLESPINBOXSETUP_H

// The set-up of every numeric field of the protocol side from a device range:
// its span, its number of decimals and its single step.

#include "devicelib/core/Measurement.h"

#include <QString>

class QDoubleSpinBox;

// Modes of setDoubleSpinBoxRange.
enum SpinBoxRangeMode : int {
    SpinBoxRangeFull = 0, // [minimum, maximum]
    SpinBoxRangePositive = 1, // [0, maximum]
    SpinBoxRangeSymmetric = 2, // [-(maximum - minimum), maximum - minimum]
};

// Sets the spin box's range by mode (any other mode leaves the range as it
// is), its decimals from the range's step (RangedMeasurement_t::decimals) and
// its single step to the range's step. Returns the spin box.
QDoubleSpinBox* setDoubleSpinBoxRange(QDoubleSpinBox* spinBox, RangedMeasurement_t range, int mode);

// The target takes the source's minimum and maximum, decimals, single step
// and value.
void copyDoubleSpinBoxSetup(const QDoubleSpinBox* source, QDoubleSpinBox* target);

// The unit text shown next to a field of the range: the prefix symbol
// followed by the unit ("mV", "ms", " Hz" for a range without prefix).
QString rangeUnitText(const RangedMeasurement_t& range);

#endif
