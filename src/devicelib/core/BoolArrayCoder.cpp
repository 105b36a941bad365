/*
 * Passes the value unchanged to encodeUint, along with the caller's words and changed-word window.
 */
#include "devicelib/core/BoolArrayCoder.h"

BoolArrayCoder::BoolArrayCoder(CoderConfig_t config)
    : BoolCoder(config)
{ }

void BoolArrayCoder::encode(
    uint32_t value, std::vector<uint16_t>& txWords, uint16_t& startWord, uint16_t& endWord) const
{
    encodeUint(value, txWords, startWord, endWord);
}
