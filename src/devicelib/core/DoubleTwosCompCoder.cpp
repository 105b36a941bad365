#include "devicelib/core/DoubleTwosCompCoder.h"

#include <cmath>
#include <limits>

DoubleTwosCompCoder::DoubleTwosCompCoder(CoderConfig_t config)
    : DoubleCoder(config)
{ }

double DoubleTwosCompCoder::encode(
    double value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const
{
    if (std::isnan(value)) {
        return value;
    }
    const double clamped = clamp(inverted ? -value : value);
    // A code is a signed 32-bit number: a range wider than that in steps
    // is held at its ends.
    const int32_t code = static_cast<int32_t>(roundedCode(clamped / resolution,
        std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    encodeUint(static_cast<uint32_t>(code), txWords, startWord, endWord);
    const double applied = code * resolution;
    return inverted ? -applied : applied;
}
