/*
 * Turns a physical value into a signed step count for a register field and returns the value that
 * count really stands for.
 */
#include "devicelib/core/DoubleTwosCompCoder.h"

#include <cmath>
#include <limits>

DoubleTwosCompCoder::DoubleTwosCompCoder(CoderConfig_t config)
    : DoubleCoder(config)
{
    // An n-bit field holds -2^(n-1) .. 2^(n-1) - 1; a code is a signed
    // 32-bit number at most.
    if (bitsNum > 0 && bitsNum < 32) {
        // With bitsNum 16 the limits are 32767 and -32768.
        highestCode = std::ldexp(1.0, bitsNum - 1) - 1.0;
        lowestCode = -std::ldexp(1.0, bitsNum - 1);
    } else {
        highestCode = std::numeric_limits<int32_t>::max();
        lowestCode = std::numeric_limits<int32_t>::min();
    }
}

double DoubleTwosCompCoder::encode(
    double value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const
{
    // NaN leaves before txWords is touched; converting it to an integer would be undefined.
    if (std::isnan(value)) {
        return value;
    }
    const double clamped = clamp(inverted ? -value : value);
    const int32_t code
        = static_cast<int32_t>(roundedCode(clamped / resolution, lowestCode, highestCode));
    // The cast keeps the two's complement bits: -3 becomes 0xFFFFFFFD.
    encodeUint(static_cast<uint32_t>(code), txWords, startWord, endWord);
    const double applied = code * resolution;
    return inverted ? -applied : applied;
}
