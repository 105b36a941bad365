#ifndef TAVU_TESTS_DEVICELIB_FTDI_PROTOCOLTESTUNITS_H
#define TAVU_TESTS_DEVICELIB_FTDI_PROTOCOLTESTUNITS_H

// The ranges and units the FTDI protocol tests code their items in: half a
// millivolt steps over +-500 mV, whole milliseconds up to a second, whole
// hertz up to a kilohertz.

#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <vector>

namespace tavu_test {

using Words = std::vector<uint16_t>;

inline const RangedMeasurement_t volts(-500.0, 500.0, 0.5, PrefixMilli, "V");
inline const RangedMeasurement_t times(0.0, 1000.0, 1.0, PrefixMilli, "s");
inline const RangedMeasurement_t frequencies(0.0, 1000.0, 1.0, PrefixNone, "Hz");

inline Measurement_t mV(double v)
{
    return Measurement_t(v, PrefixMilli, "V");
}

inline Measurement_t ms(double v)
{
    return Measurement_t(v, PrefixMilli, "s");
}

} // namespace tavu_test

#endif
