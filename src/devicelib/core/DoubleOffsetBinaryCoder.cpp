#include "devicelib/core/DoubleOffsetBinaryCoder.h"

#include <cmath>

DoubleOffsetBinaryCoder::DoubleOffsetBinaryCoder(CoderConfig_t config)
    : DoubleCoder(config)
{ }

double DoubleOffsetBinaryCoder::encode(
    double value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const
{
    // std::lround rounds halves away from zero; the count is taken modulo
    // 2^32 like any code pattern.
    if (!inverted) {
        const double clamped = clamp(value);
        const uint32_t code = static_cast<uint32_t>(std::lround((clamped - minValue) / resolution));
        encodeUint(code, txWords, startWord, endWord);
        return code * resolution + minValue;
    }
    const double clamped = clamp(-value);
    const uint32_t code = static_cast<uint32_t>(std::lround((maxValue + clamped) / resolution));
    encodeUint(code, txWords, startWord, endWord);
    return maxValue - code * resolution;
}
