#include "devicelib/core/DoubleOffsetBinaryCoder.h"

#include <cmath>
#include <limits>

DoubleOffsetBinaryCoder::DoubleOffsetBinaryCoder(CoderConfig_t config)
    : DoubleCoder(config)
{
    // An n-bit field counts 0 .. 2^n - 1; a code is an unsigned 32-bit
    // number at most.
    lowestCode = 0.0;
    highestCode = bitsNum > 0 && bitsNum < 32 ? std::ldexp(1.0, bitsNum) - 1.0
                                              : std::numeric_limits<uint32_t>::max();
}

double DoubleOffsetBinaryCoder::encode(
    double value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const
{
    if (std::isnan(value)) {
        return value;
    }
    if (!inverted) {
        const double clamped = clamp(value);
        const uint32_t code = static_cast<uint32_t>(
            roundedCode((clamped - minValue) / resolution, lowestCode, highestCode));
        encodeUint(code, txWords, startWord, endWord);
        return code * resolution + minValue;
    }
    const double clamped = clamp(-value);
    // A range whose lower end lies further from 0 than its upper end would
    // count below 0 here: such counts are held at 0 too.
    const uint32_t code = static_cast<uint32_t>(
        roundedCode((maxValue + clamped) / resolution, lowestCode, highestCode));
    encodeUint(code, txWords, startWord, endWord);
    return maxValue - code * resolution;
}
