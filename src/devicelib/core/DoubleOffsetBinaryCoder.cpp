#include "devicelib/core/DoubleOffsetBinaryCoder.h"

#include <cmath>

namespace {

// 2^32: counts within (-2^32, 2^32) keep their low 32 bits.
constexpr double kCountLimit = 4294967296.0;

} // namespace

DoubleOffsetBinaryCoder::DoubleOffsetBinaryCoder(CoderConfig_t config)
    : DoubleCoder(config)
{ }

double DoubleOffsetBinaryCoder::encode(
    double value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const
{
    if (std::isnan(value)) {
        return value;
    }
    // The count is taken modulo 2^32 like any code pattern; a count beyond
    // 33 bits is held there first.
    if (!inverted) {
        const double clamped = clamp(value);
        const uint32_t code = static_cast<uint32_t>(
            roundedCode((clamped - minValue) / resolution, -kCountLimit, kCountLimit));
        encodeUint(code, txWords, startWord, endWord);
        return code * resolution + minValue;
    }
    const double clamped = clamp(-value);
    const uint32_t code = static_cast<uint32_t>(
        roundedCode((maxValue + clamped) / resolution, -kCountLimit, kCountLimit));
    encodeUint(code, txWords, startWord, endWord);
    return maxValue - code * resolution;
}
