#ifndef TAVU_DEVICELIB_CORE_COMPENSATIONCONTROL_H
#define TAVU_DEVICELIB_CORE_COMPENSATIONCONTROL_H

#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <string>

// Descriptor of one compensation control of one channel: its full range, the
// part of it that the channel's other compensation values leave usable
// (compensableMin .. compensableMax), its resolution and the value in force.
// A default record describes a control the model does not offer.
struct CompensationControl_t {
    bool implemented = false;
    double min = 0.0;
    double max = 1.0;
    double compensableMin = 0.0;
    double compensableMax = 1.0;
    double steps = 2.0;
    double step = 1.0;
    int32_t decimals = 0;
    double value = 0.0;
    int32_t prefix = PrefixNone;
    std::string unit;
    std::string name;
};

#endif
