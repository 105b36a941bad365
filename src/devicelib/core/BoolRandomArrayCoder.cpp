/*
 * Uses the value as an index into the patterns collected by addMapItem and writes the chosen one
 * through encodeUint.
 */
#include "devicelib/core/BoolRandomArrayCoder.h"

BoolRandomArrayCoder::BoolRandomArrayCoder(CoderConfig_t config)
    : BoolArrayCoder(config)
{ }

void BoolRandomArrayCoder::addMapItem(uint32_t pattern)
{
    valueMap.push_back(pattern);
    // Must stay equal to the size of valueMap, because encode uses it as the bound of its lookup.
    ++valueMapNum;
}

void BoolRandomArrayCoder::encode(
    uint32_t value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const
{
    uint32_t pattern = 0;
    if (value < valueMapNum) {
        pattern = valueMap[value];
    } else if (valueMapNum > 0) {
        pattern = valueMap[0];
    }
    encodeUint(pattern, txWords, startWord, endWord);
}
