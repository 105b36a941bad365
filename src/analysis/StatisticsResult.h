#ifndef TAVU_ANALYSIS_STATISTICSRESULT_H
#define TAVU_ANALYSIS_STATISTICSRESULT_H

#include "devicelib/core/Measurement.h"

#include <QMetaType>

#include <cmath>
#include <cstdint>
#include <vector>

// The live statistics of one current channel over one statistics window:
// the paired voltage channel's mean and deviation in the voltage range's
// prefix and unit, the current's in the current range's, and the
// conductance (mean current over mean voltage, unit "S"). A conductance that
// the means do not define (a mean voltage within a few readout steps of zero,
// or a current against the voltage) has a value that is not a number: it is
// shown as undefined, never as a figure. A default one has channel 0 and five
// zero measurements with prefix 5 and no unit.
struct StatisticsResult {
    uint32_t channel = 0;
    Measurement_t meanVoltage;
    Measurement_t voltageStd;
    Measurement_t meanCurrent;
    Measurement_t currentStd;
    Measurement_t conductance;

    bool hasConductance() const { return std::isfinite(conductance.value); }
};

// The text shown for a conductance the means do not define.
constexpr const char* UndefinedConductanceText = "undefined";

// One result per current channel, in channel order: the payload of the
// statistics consumer's queued signal.
using StatisticsResultWrapper = std::vector<StatisticsResult>;

Q_DECLARE_METATYPE(StatisticsResult)
Q_DECLARE_METATYPE(StatisticsResult*)
Q_DECLARE_METATYPE(StatisticsResultWrapper)

#endif
