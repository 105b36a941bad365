#include "devicelib/core/DoubleTwosCompCoder.h"

#include <cmath>

DoubleTwosCompCoder::DoubleTwosCompCoder(CoderConfig_t config)
    : DoubleCoder(config)
{ }

double DoubleTwosCompCoder::encode(
    double value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const
{
    const double clamped = clamp(inverted ? -value : value);
    // std::lround rounds halves away from zero.
    const int32_t code = static_cast<int32_t>(std::lround(clamped / resolution));
    encodeUint(static_cast<uint32_t>(code), txWords, startWord, endWord);
    const double applied = code * resolution;
    return inverted ? -applied : applied;
}
