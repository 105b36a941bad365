/*
 * Inverts all 32 bits before encodeUint writes the field: 1 becomes 0xFFFFFFFE, whose lowest bit
 * is 0.
 */
#include "devicelib/core/BoolNegatedArrayCoder.h"

BoolNegatedArrayCoder::BoolNegatedArrayCoder(CoderConfig_t config)
    : BoolArrayCoder(config)
{ }

void BoolNegatedArrayCoder::encode(
    uint32_t value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const
{
    encodeUint(~value, txWords, startWord, endWord);
}
