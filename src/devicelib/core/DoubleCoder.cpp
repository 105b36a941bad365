/*
 * Normalises a field's configuration into ordered limits and a resolution without sign, and
 * provides the clamping and rounding helpers for subclasses.
 */
#include "devicelib/core/DoubleCoder.h"

#include <algorithm>
#include <cmath>

DoubleCoder::DoubleCoder(CoderConfig_t config)
    : CommandCoder(config.initialWord, config.initialBit, config.bitsNum)
    , config(config)
    , resolution(config.resolution)
    , minValue(config.minValue)
    , maxValue(config.maxValue)
{
    // Limits given as 5 and -5 are stored as -5 and 5. Reversed limits and a negative resolution
    // together still leave inverted set; they do not cancel out.
    if (config.minValue > config.maxValue) {
        minValue = config.maxValue;
        maxValue = config.minValue;
        inverted = true;
    }
    if (config.resolution < 0.0) {
        resolution = -config.resolution;
        inverted = true;
    }
}

double DoubleCoder::clamp(double value) const
{
    if (value > maxValue) {
        return maxValue;
    }
    return std::max(minValue, value);
}

int64_t DoubleCoder::roundedCode(double steps, double lowest, double highest)
{
    if (std::isnan(steps)) {
        return 0;
    }
    // std::round rounds halves away from zero; the limits are whole numbers.
    const double rounded = std::round(steps);
    // Compared as doubles before the cast, which would be undefined beyond int64_t.
    if (rounded <= lowest) {
        return static_cast<int64_t>(lowest);
    }
    if (rounded >= highest) {
        return static_cast<int64_t>(highest);
    }
    return static_cast<int64_t>(rounded);
}
