#ifndef TAVU_ANALYSIS_MEASUREMENTTYPES_H
#define TAVU_ANALYSIS_MEASUREMENTTYPES_H

// The analyses take sampling rates and signal ranges as the device library's
// value-with-unit records. Until the device library provides them, this
// header declares the same two records with the same fields (only the fields
// are used here), so the analyses build on their own; once the device
// library's header exists it is used instead.
#if __has_include("devicelib/core/Measurement.h")
#include "devicelib/core/Measurement.h"
#else

#include <cstdint>
#include <string>

namespace tavu {

// A value with its unit: value x 1000^(prefix - 5) in base units.
struct Measurement_t {
    double value = 0.0;
    int32_t prefix = 5;
    std::string unit;
};

// An allowed range; step is the value of one least significant unit.
struct RangedMeasurement_t {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int32_t prefix = 5;
    std::string unit;
};

} // namespace tavu

#endif
#endif
